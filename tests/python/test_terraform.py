"""The Terraform extractor through Python: a realistic configuration of a
root module and two child modules, the dispatcher road, JSON forms and
argument errors."""

import json
import unittest

from holvek import _core

ROOT_MAIN = b'''terraform {
  required_version = ">= 1.5"
  required_providers {
    aws     = { source = "hashicorp/aws", version = "~> 5.0" }
    archive = { source = "hashicorp/archive" }
  }
}

provider "aws" {
  region = var.aws_region
}

variable aws_region {
  type    = string
  default = "eu-west-1"
}

variable "environment" {
  type = string
}

locals {
  name_prefix = "shop-${var.environment}"
  common_tags = {
    Environment = var.environment
    Project     = "shop"
  }
}

data "aws_caller_identity" "current" {}

module "network" {
  source     = "./modules/network"
  cidr_block = "10.0.0.0/16"
  tags       = local.common_tags
}

module "api" {
  source     = "./modules/api"
  subnet_ids = module.network.private_subnet_ids
  prefix     = local.name_prefix
}

# holvek: explained-by ../docs/deploy.md
output "api_url" {
  value = module.api.invoke_url
}

moved {
  from = module.lambda
  to   = module.api
}
'''

API_MAIN = b'''variable "subnet_ids" { type = list(string) }
variable "prefix" { type = string }

data "archive_file" "bundle" {
  type        = "zip"
  source_dir  = "${path.module}/../../services/api"
  output_path = "${path.module}/build/api.zip"
}

resource "aws_iam_role" "lambda" {
  name               = "${var.prefix}-lambda"
  assume_role_policy = jsonencode({ Version = "2012-10-17" })
}

resource "aws_lambda_function" "api" {
  function_name = "${var.prefix}-api"
  filename      = data.archive_file.bundle.output_path
  handler       = "app.handler"
  runtime       = "python3.12"
  role          = aws_iam_role.lambda.arn

  vpc_config {
    subnet_ids = var.subnet_ids
  }

  dynamic "environment" {
    for_each = toset(["prod"])
    content {
      variables = { STAGE = environment.value }
    }
  }

  provisioner "local-exec" {
    command = "bash ./scripts/warm.sh ${self.function_name}"
  }
}

resource "aws_security_group_rule" "egress" {
  for_each          = toset(var.subnet_ids)
  type              = "egress"
  security_group_id = each.value
}

output "invoke_url" {
  value = aws_lambda_function.api.invoke_arn
}
'''


def parse(path, source):
    return json.loads(_core.parse_terraform_compact_json(path, source))


def edges_of(edges, kind):
    return [(e[1], e[2], e[4]) for e in edges if e[0] == kind]


class RealisticConfigurationTest(unittest.TestCase):
    def test_root_module(self):
        nodes, edges = parse("infra/main.tf", ROOT_MAIN)
        self.assertEqual([n[1] for n in nodes], [
            "infra/main.tf", "terraform", "required_providers", "provider.aws", "var.aws_region",
            "var.environment",
            "local.name_prefix", "local.common_tags", "data.aws_caller_identity.current",
            "module.network", "module.api", "output.api_url"])
        self.assertEqual(edges_of(edges, "DEPENDS_ON"), [
            ("infra/main.tf::terraform", "hashicorp/aws", 1),
            ("infra/main.tf::terraform", "hashicorp/archive", 1)])
        self.assertEqual(edges_of(edges, "IMPORTS_FROM"), [
            ("infra/main.tf::module.network", "./modules/network", 33),
            ("infra/main.tf::module.api", "./modules/api", 39)])
        refs = edges_of(edges, "REFERENCES")
        for ref in [("provider.aws", "infra/main.tf::var.aws_region", 9),
                    ("local.name_prefix", "infra/main.tf::var.environment", 23),
                    ("module.network", "infra/main.tf::local.common_tags", 32),
                    ("module.api", "infra/main.tf::module.network", 38),
                    ("output.api_url", "infra/main.tf::module.api", 45),
                    ("module.lambda", "module.api", 49)]:
            self.assertIn(ref, refs)
        directive = [e for e in edges if e[0] == "CROSS_ARTIFACT"]
        self.assertEqual([(e[1], e[2]) for e in directive], [("infra/main.tf::output.api_url", "docs/deploy.md")])

    def test_child_module_with_a_lambda(self):
        path = "infra/modules/api/main.tf"
        nodes, edges = parse(path, API_MAIN)
        names = [n[1] for n in nodes]
        self.assertEqual(names, [path, "var.subnet_ids", "var.prefix", "data.archive_file.bundle",
                                 "resource.aws_iam_role.lambda", "resource.aws_lambda_function.api",
                                 "resource.aws_security_group_rule.egress", "output.invoke_url"])
        self.assertIn(("resource.aws_iam_role.lambda", "jsonencode", 10), edges_of(edges, "CALLS"))
        refs = edges_of(edges, "REFERENCES")
        self.assertIn(("resource.aws_lambda_function.api", path + "::data.archive_file.bundle", 15), refs)
        self.assertIn(("resource.aws_lambda_function.api", path + "::resource.aws_iam_role.lambda", 15), refs)
        self.assertIn(("output.invoke_url", path + "::resource.aws_lambda_function.api", 44), refs)
        # each.value, environment.value inside the dynamic block and self.x
        # are no block references of their own.
        self.assertFalse([r for r in refs if "each" in r[1] or "self" in r[1]], refs)
        bridges = [(e[1].split("::")[1], e[2], e[4], e[5]["evidence_source"])
                   for e in edges if e[0] == "CROSS_ARTIFACT"]
        self.assertEqual(bridges, [
            ("data.archive_file.bundle", "infra/services/api", 6, "source_dir"),
            ("resource.aws_lambda_function.api", "infra/modules/api/scripts/warm.sh", 33,
             "provisioner.local-exec.command"),
            ("resource.aws_lambda_function.api", "<unresolved:app.handler>", 18, "handler"),
        ])

    def test_dispatcher_gives_the_same_result(self):
        for path, source in (("infra/main.tf", ROOT_MAIN), ("infra/modules/api/main.tf", API_MAIN),
                             ("a.tf.json", b'{"variable": {"x": {}}}'), ("b.tf.json", b"not json")):
            self.assertEqual(_core.parse_rust_owned_file_compact_json(path, source),
                             _core.parse_terraform_compact_json(path, source), path)


class ModuleRoadTest(unittest.TestCase):
    def test_arguments(self):
        with self.assertRaisesRegex(TypeError, "source"):
            _core.parse_terraform_compact_json("a.tf", "text")
        nodes, _ = json.loads(_core.parse_terraform_compact_json(file_path="b.tf.json", source=b"{"))
        self.assertEqual(nodes, [["File", "b.tf.json", "b.tf.json", 1, 1, "terraform", None, None, None, None,
                                  False, {}]])


if __name__ == "__main__":
    unittest.main()
